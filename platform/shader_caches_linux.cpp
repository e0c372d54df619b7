#include "platform/shader_caches.h"

#include <QCoreApplication>

void keepShaderCachesOffDisk() {
    // Qt's program binary cache (~/.cache/qtshadercache-*), used by the window's scene graph and the web view.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Mesa's cache (~/.cache/mesa_shader_cache), read when the driver loads; the web engine's GPU thread runs in
    // this process and inherits it.
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}
