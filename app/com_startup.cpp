/*
 * Hands out one shared, changeable set of start and end calls.
 */
#include "app/com_startup.h"

ComStartup& TheComStartup()
{
    static ComStartup calls;
    return calls;
}
