// The explorer's forms, made in the program's order: the main window first,
// then the dialogs it shows, each then given what it asks of the main
// window. The program and the tests of the forms start the same way.
#pragma once

void CreateExplorerForms();
