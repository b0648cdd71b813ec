// OpenGL and GLX opened on first use: only runs with -gl load them, so the viewer's start-up
// does not pay for libraries most runs never call. Callers write gl_api.glEnable(...) and the
// like, after gl_api_open() said yes.
#pragma once

#include <GL/gl.h>
#include <GL/glx.h>

// Every GLX and OpenGL entry point the viewer calls.
#define RYZO_GLX_FUNCTIONS(F)                                                                      \
    F(glXQueryExtension)                                                                           \
    F(glXQueryVersion)                                                                             \
    F(glXChooseVisual)                                                                             \
    F(glXCreateContext)                                                                            \
    F(glXMakeCurrent)                                                                              \
    F(glXSwapBuffers)
#define RYZO_GL_FUNCTIONS(F)                                                                       \
    F(glBegin)                                                                                     \
    F(glCallList)                                                                                  \
    F(glClear)                                                                                     \
    F(glClearColor)                                                                                \
    F(glClearIndex)                                                                                \
    F(glColor3ub)                                                                                  \
    F(glDisable)                                                                                   \
    F(glEnable)                                                                                    \
    F(glEnd)                                                                                       \
    F(glEndList)                                                                                   \
    F(glFlush)                                                                                     \
    F(glFrustum)                                                                                   \
    F(glIndexi)                                                                                    \
    F(glIndexs)                                                                                    \
    F(glIndexub)                                                                                   \
    F(glLightfv)                                                                                   \
    F(glLineWidth)                                                                                 \
    F(glLoadIdentity)                                                                              \
    F(glMatrixMode)                                                                                \
    F(glMultMatrixd)                                                                               \
    F(glNewList)                                                                                   \
    F(glNormal3f)                                                                                  \
    F(glPopMatrix)                                                                                 \
    F(glPushMatrix)                                                                                \
    F(glScaled)                                                                                    \
    F(glShadeModel)                                                                                \
    F(glTranslated)                                                                                \
    F(glVertex3f)                                                                                  \
    F(glViewport)

struct gl_functions {
#define RYZO_GL_MEMBER(name) decltype(&::name) name = nullptr;
    RYZO_GLX_FUNCTIONS(RYZO_GL_MEMBER)
    RYZO_GL_FUNCTIONS(RYZO_GL_MEMBER)
#undef RYZO_GL_MEMBER
};
extern gl_functions gl_api;

// Opens the libraries (once; later calls give the first answer). False, having said why on
// stderr, when they or one of the functions cannot be had: then there is no OpenGL.
bool gl_api_open();
