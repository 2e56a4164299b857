#pragma once
// The shell is the top layer: the services and the platform layers below it
// may not include its headers, and the build stops any that tries.
#ifndef VANTLY_LAYER_SHELL
#error "shell/ headers are for the shell and the composition root only"
#endif
