// Windows command-line rules: splitting and quoting arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ddns {

// Splits a command line into arguments by the rules Windows programs apply (CommandLineToArgvW
// and the C runtime): the program name ends at the first blank or, quoted, at the next quote;
// in the other arguments 2n backslashes before a quote give n and toggle quoting, 2n+1 give n
// and a literal quote, and "" inside quotes is a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back byte for byte (any text without
// NUL): it always stands in double quotes, with its quotes and the backslashes before them
// escaped.
std::string QuoteArgument(std::string_view argument);

}  // namespace ddns
