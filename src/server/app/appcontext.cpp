/*
 * Narrows the data layer's application object to AppContext at run time.
 */
#include "app/appcontext.h"

AppContext* appContext() { return dynamic_cast<AppContext*>(q5App()); }
