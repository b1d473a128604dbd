// Work to run before the interpreter begins to finalise. Python's atexit hooks
// run while every thread can still take the interpreter lock, which is the last
// point where native threads that call into Python can be stopped cleanly.
#pragma once

// Runs `hook` from the interpreter's atexit handlers, with the lock held.
// Call with the interpreter lock held (a module's initialisation, say).
// Returns false, with no error pending, when it cannot be registered.
bool RunAtInterpreterExit(void (*hook)());
