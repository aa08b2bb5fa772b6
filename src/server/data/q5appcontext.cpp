/*
 * Stores the application pointer without owning it; null uninstalls it.
 */
#include "data/q5appcontext.h"

namespace {
Q5AppContext* g_app = nullptr;
}

Q5AppContext* q5App() { return g_app; }

void q5SetApp(Q5AppContext* app) { g_app = app; }
