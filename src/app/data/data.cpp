// Data layer: data sources and repository implementations.
