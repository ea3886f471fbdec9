// Theme layer.
