#pragma once
// The GTK host is chosen by the composition root alone: no other layer may
// include its headers, and the build stops any that tries.
#ifndef VANTLY_LAYER_PLATFORM_GTK
#error "platform/gtk/ headers are for the GTK host and the composition root only"
#endif
