#pragma once

// An implementation the layers above data must not include.
