/*
 * Each accessor returns one process-wide object, created on its first call.
 */
#include "session/Session.h"

Session &session()
{
    static Session s;
    return s;
}

LookupResult &lookupResult()
{
    static LookupResult r;
    return r;
}
