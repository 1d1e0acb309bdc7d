# Win32 layer
