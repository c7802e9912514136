// Included by every header of the link: they compile only in the targets
// that link talmer_link (the device library, the printer process and their
// tests), so that a program cannot reach past connection/talmer.h.
#pragma once

#ifndef TALMER_LINK_INSIDE
#error "This header is inside the link; programs include connection/talmer.h"
#endif
