"""The Processing provider "Micro-structures"."""

from qgis.core import QgsProcessingProvider

from .algorithm import FindMicroStructures


class MicroStructuresProvider(QgsProcessingProvider):
    def id(self):
        return "microstructures"

    def name(self):
        return "Micro-structures"

    def longName(self):  # noqa: N802
        return "Micro-structures on structure maps (VqMicroStructure)"

    def loadAlgorithms(self):  # noqa: N802
        self.addAlgorithm(FindMicroStructures())
