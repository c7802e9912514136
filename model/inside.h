// Included by every header of the fiscal printer model: they compile only in
// the targets that link talmer_model (the engine and what hosts it), so that a
// program cannot reach past connection/talmer.h.
#pragma once

#ifndef TALMER_MODEL_INSIDE
#error "This header is inside the printer model; programs include connection/talmer.h"
#endif
