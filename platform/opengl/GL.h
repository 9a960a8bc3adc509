#pragma once
// The one way the tree includes OpenGL: desktop GL with every entry point up
// to 4.6 declared (glvnd's libOpenGL exports them and dispatches to whatever
// context is current on the calling thread), plus EGL.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
