// Presentation layer.
