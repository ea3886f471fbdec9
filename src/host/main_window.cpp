// Main window of the host program.
