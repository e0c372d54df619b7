#pragma once

/// Keeps the shader caches of Qt and of the system's OpenGL driver off the disk for this process and its children:
/// compiled shaders would otherwise land in the user's cache folder after every session, private ones included.
/// Call before the application object exists. The engine's own GPU shader cache is switched off by its flag line.
void keepShaderCachesOffDisk();
