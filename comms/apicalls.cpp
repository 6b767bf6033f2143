#include "comms/apicalls.h"
#include "core/svar.h"

apicalls *const svar::api = new apicalls;
