#pragma once

// The session records live in Source/session, one header per kind; this header gathers the ones
// it used to hold, so that code written against it still compiles.
#include "session/CellTable.h"
#include "session/SessionLimits.h"
#include "session/SlotSettings.h"
#include "session/Snapshots.h"
