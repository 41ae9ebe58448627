/*
 * Checks which codes count as success or failure, then how CoCreateInstance refuses before
 * initialisation and for a class overridden with null.
 */
#include "platform/com/com.h"
#include "platform/com/dshow.h"

#include <gtest/gtest.h>

TEST(Com, ResultRule)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(VFW_S_PARTIAL_RENDER));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(FAILED(VFW_E_CANNOT_RENDER));
}

TEST(Com, CreationNeedsInitialisationAndARegisteredClass)
{
    // Starts non-null, so the null check below shows that the failed call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_RvfMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is still a success, so this second start needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    {
        ClassRegistry::Override missing(CLSID_LameEncoder, nullptr);
        EXPECT_EQ(CoCreateInstance(CLSID_LameEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
                  REGDB_E_CLASSNOTREG);
    }
    CoUninitialize();
    CoUninitialize();
}
