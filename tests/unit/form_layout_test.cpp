// The window's layout, as both views build it: places, captions and the Tab order.
#include "ui/form_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace ddns {
namespace {

// Looks a control up by name and returns the entry of the table itself. An unknown name throws, so
// the test fails with that name instead of reading a wrong entry.
const ControlLayout& Find(const std::string& name) {
    for (const ControlLayout& c : kFormLayout) {
        if (name == c.name)
            return c;
    }
    throw std::runtime_error("no control " + name);
}

// Pins the position and size of each control, so a change to the layout has to be made here as
// well.
TEST(FormLayout, PlacesAreTheKnownOnes) {
    EXPECT_EQ(std::tuple(kFormWidth, kFormHeight, kPageControlHeight), std::tuple(393, 342, 301));
    struct Place {
        const char* name;
        ControlPlace place;
        int left, top, width, height;
    };
    const Place places[] = {
        {"Label1", ControlPlace::General, 8, 8, 48, 13},
        {"Edit1", ControlPlace::General, 8, 24, 121, 21},
        {"Label2", ControlPlace::General, 8, 56, 46, 13},
        {"Edit2", ControlPlace::General, 8, 72, 121, 21},
        {"CheckBox1", ControlPlace::General, 144, 74, 97, 17},
        {"Label3", ControlPlace::General, 8, 104, 72, 13},
        {"ComboBox1", ControlPlace::General, 8, 120, 121, 21},
        {"Button1", ControlPlace::General, 144, 118, 97, 25},
        {"chkStartWin", ControlPlace::General, 8, 152, 121, 17},
        {"lblStatus", ControlPlace::General, 8, 244, 369, 26},
        {"RadioGroup1", ControlPlace::Advanced, -1, 8, 385, 129},
        {"rbDefault", ControlPlace::Advanced, 8, 32, 113, 17},
        {"rbDefaultHostname", ControlPlace::Advanced, 8, 56, 193, 17},
        {"edtHostname", ControlPlace::Advanced, 128, 54, 249, 21},
        {"rbCustomPost", ControlPlace::Advanced, 8, 80, 185, 17},
        {"edtCustomCommand", ControlPlace::Advanced, 24, 98, 353, 21},
        {"chkCustomIPScript", ControlPlace::Advanced, 8, 144, 225, 17},
        {"edtCustomIpScript", ControlPlace::Advanced, 24, 166, 321, 21},
        {"btnOpenScript", ControlPlace::Advanced, 354, 164, 23, 22},
        {"chkOverride", ControlPlace::Advanced, 8, 200, 369, 17},
        {"chkIpv6", ControlPlace::Advanced, 8, 232, 369, 17},
        {"Button2", ControlPlace::Panel, 216, 8, 75, 25},
        {"btnSave", ControlPlace::Panel, 304, 8, 75, 25},
    };
    // Equal counts make the check work both ways: the loop finds every listed control in the
    // layout, and a control added only to the layout makes the counts differ.
    ASSERT_EQ(std::size(places), std::size(kFormLayout));
    for (const Place& p : places) {
        const ControlLayout& c = Find(p.name);
        EXPECT_EQ(std::tuple(c.place, c.left, c.top, c.width, c.height),
                  std::tuple(p.place, p.left, p.top, p.width, p.height))
            << p.name;
    }
}

// Captions are compared exactly, down to the space at the end of "Specific hostname ".
TEST(FormLayout, CaptionsAndTheTabOrderAreTheKnownOnes) {
    EXPECT_STREQ(Find("rbDefaultHostname").caption, "Specific hostname ");
    EXPECT_STREQ(Find("chkOverride").caption,
                 "Override IP comparation and force update (immediate action on save)");
    EXPECT_STREQ(Find("chkIpv6").caption, "Also update the IPv6 address (AAAA)");
    EXPECT_STREQ(Find("chkCustomIPScript").caption, "Use custom script for IP check (full path)");
    EXPECT_STREQ(Find("Button1").caption, "Update now");
    EXPECT_STREQ(Find("btnSave").caption, "Save");
    std::vector<std::pair<int, std::string>> stops;
    for (const ControlLayout& c : kFormLayout) {
        // A tabOrder of 0 marks a control that Tab passes by. Six of the 23 are such: the three
        // labels, the status line, the radio group's frame and btnOpenScript.
        if (c.tabOrder)
            stops.emplace_back(c.tabOrder, c.name);
    }
    // The table need not be in Tab order, so the stops are sorted by number first.
    std::sort(stops.begin(), stops.end());
    std::vector<std::string> order;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // After sorting, the stop at index i must carry i + 1. Numbers 1, 2, 4 would fail at index
        // 2, and 1, 2, 2 would fail there too, so gaps and repeats both show.
        EXPECT_EQ(stops[i].first, static_cast<int>(i) + 1) << "no gap, no repeat";
        order.push_back(stops[i].second);
    }
    EXPECT_THAT(order, ::testing::ElementsAre("Edit1", "Edit2", "CheckBox1", "ComboBox1", "Button1",
                                              "chkStartWin", "rbDefault", "rbDefaultHostname",
                                              "edtHostname", "rbCustomPost", "edtCustomCommand",
                                              "chkCustomIPScript", "edtCustomIpScript",
                                              "chkOverride", "chkIpv6", "Button2", "btnSave"));
}

}  // namespace
}  // namespace ddns
