#pragma once

// The interface the layers above data include instead.
