/*
 * Reaches the application object's chat interface by a run-time cast.
 */
#include "chat/chatcontext.h"

// AppContext is a virtual base, so static_cast could not downcast here.
ChatContext* chatContext() { return dynamic_cast<ChatContext*>(q5App()); }
