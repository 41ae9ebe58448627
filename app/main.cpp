/*
 * Calls KeepMallocArenasFew before Run, so before the QApplication is made.
 */
#include "app/converter_app.h"
#include "platform/malloc_arenas.h"

namespace {
CConverterApp theApp;
}  // namespace

int main(int argc, char** argv)
{
    platform::KeepMallocArenasFew();
    return theApp.Run(argc, argv);
}
