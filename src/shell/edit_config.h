// "Edit configuration": the file VELM read, opened in the user's text
// editor. The file has no extension of its own (or ".txt"), so the program
// registered for ".txt" files opens it, and notepad when there is none.
#pragma once

void EditConfiguration();
