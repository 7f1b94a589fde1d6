// Builds record-manager files in memory, for tests and demo games.
#pragma once
