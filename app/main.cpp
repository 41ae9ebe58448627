#include "app/converter_app.h"

namespace {
CConverterApp theApp;
}  // namespace

int main(int argc, char** argv)
{
    return theApp.Run(argc, argv);
}
