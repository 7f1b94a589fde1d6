// Writes a consistent demo game directory.
#pragma once
