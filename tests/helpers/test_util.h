// Helpers shared by vexored's tests: temporary directories, scripted draws,
// a recording console.
#pragma once
