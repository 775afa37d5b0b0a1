// The top-level document operations of the application: opening a file or
// folder as a document and showing its list, saving with the user's
// consent, closing every document, and the application's window types.
// The document records, their dispatch and files are the documents'
// (DocumentFiles.h). Main thread only.
#pragma once

#include <string>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/appleevents/AppleEvents.h"

// Registers the init functions of every window type: the shell's own
// (about box, palettes, main window, output, progress) and those of the
// builder, jobs, surfaces, properties, sheet and database windows; called
// once at start-up, before any of them is made.
void InstallShellDocumentTypes();
// Registers the molecule and list document types and installs
// NewOpenDocEventHandler for the open-documents event; called once at
// start-up.
OSErr InstallDocumentHandlers();
// The handler of the open-documents event: opens its files in order and
// reports the first that fails by name, opening none after it.
OSErr NewOpenDocEventHandler(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
// The files named on the command line, delivered as an open-documents event.
OSErr OpenDocumentsFromArguments(int count, const char* const* paths);

// Opens a file or folder as a document and shows its list: a list package
// by its list file, a folder of molecule directories as a new list, a file
// by its Finder type, else by its name and content. Disposed again on
// failure; -128 after an unrecognised file was reported.
OSStatus OpenDocument(_DocInfo** doc, const FSRef* ref);
// Asks what to do with the unsaved changes of a list document before it
// closes ('clos', 'cLst', 'quit'): Save, Cancel or Don't Save. 0 when the
// document may close; -128 on Cancel or a failed save (it stays dirty).
OSStatus SaveWithAutoPrompt(_DocInfo* listDoc, OSType command, const char* message);
// The name the save question gives a list document: the name of its
// molecule when it holds one, as the main window shows it; else its file's
// display name, or the list's name before it is saved.
std::string SaveQuestionName(_DocInfo* listDoc);
// Writes a molecule list document in place through its write callback; a
// document without a file, read-only, or opened from another format goes
// to Save As.
OSStatus SaveListDocument(_DocInfo* doc);
// The save dialog asks for a name and folder (the list's name offered);
// the document is saved there as a molecule list and the main window's
// title and list popup follow. -128 when cancelled.
OSStatus SaveListDocumentAs(_DocInfo* doc);
// Closes every list document, last first, each with its save question.
// 0 when all closed; else the first refusal (-128), and nothing more closes.
OSStatus CloseAllDocuments();
// Stops a molecule's job (SIGTERM to a job process this run started) or
// removes its folder in this run's temporary area.
OSStatus CleanupOrvantaModelMolFiles(_DocInfo* moleculeDoc);
// Removes a molecule folder of a list's temporary folder in this run's
// temporary area (<area>/<list>/<molecule>); any other folder stays.
void DeleteTemporaryMoleculeFolder(const std::string& folder);
