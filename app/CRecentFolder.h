#pragma once

// Moved below the windows so that every room can remember its folders.
#include "platform/CRecentFolder.h"
