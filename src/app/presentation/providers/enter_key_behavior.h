/*
 * Lets the Enter key either send or start a new line.
 */
#pragma once

enum class EnterKeyBehavior { send, newline };
