#pragma once

// A screen the widgets of this sample must not include.
