/*
 * Gives the abstract call interface its destructor and its moc-generated code.
 */
#include "presentation/providers/call_overview.h"

CallOverview::~CallOverview() = default;

#include "moc_call_overview.cpp"
