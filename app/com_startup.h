// The media framework's start and end as the application calls them. Tests
// put other functions in place to see the calls, or to make the start fail.
#pragma once

#include "platform/com/com.h"

struct ComStartup {
    HRESULT (*initialize)(void* reserved) = &CoInitialize;
    void (*uninitialize)() = &CoUninitialize;
};

ComStartup& TheComStartup();
