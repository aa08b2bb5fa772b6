// What the data, groupware and chat layers need of the process-wide
// application object. The application object (batch layer) implements it and
// installs itself with q5SetApp while it exists; the layers below reach the
// configuration, the one database connection, the current language's words
// and the detail text through q5App(), never through the batch layer.
#pragma once

class CdDBConnection;

class Q5AppContext {
public:
    virtual ~Q5AppContext() = default;

    // The one connection, created through the application object's factory on
    // first use; nullptr when it cannot be had.
    virtual CdDBConnection* GetDBConnection() = 0;
    // The connection when one exists, never creating it.
    virtual CdDBConnection* PeekDBConnection() = 0;

    // A configuration value as text (per-run form for the log names), or
    // nullptr when the key is unknown.
    virtual const char* GetConfigText(const char* key) = 0;

    // A word of the current language, or nullptr when there is none.
    virtual const char* GetWord(const char* name) = 0;

    // The detail text that a failing batch appends to its status message.
    virtual void SetDetailText(const char* text) = 0;

    // ---- language and time-zone lists (used by the settings records) ----
    // The suite's spelling of a language id from its language list, matched
    // with ASCII case ignored, or nullptr when the list does not offer it.
    // Without a list nothing is offered.
    virtual const char* FindLanguage(const char* /*id*/) { return nullptr; }
    // The id of the time zone that matches id with ASCII case ignored, or
    // nullptr. Without a time-zone list nothing matches.
    virtual const char* FindTimeZone(const char* /*id*/) { return nullptr; }
    // ---- end of language and time-zone lists ----
};

// nullptr while there is no application object.
Q5AppContext* q5App();
void q5SetApp(Q5AppContext* app);
