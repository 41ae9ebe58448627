// The window tests need an application object on the offscreen platform.
#include "platform/com.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Started before any test puts a stand-in class in place, so that the
    // real classes registered at the first start never replace one.
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
