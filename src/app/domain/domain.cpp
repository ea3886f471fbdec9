// Domain layer: records, repository interfaces and use cases.
