"""QGIS plugin: the "Micro-structures" Processing provider."""


def classFactory(iface):  # noqa: N802 (QGIS's name)
    from .plugin import MicroStructuresPlugin
    return MicroStructuresPlugin(iface)
