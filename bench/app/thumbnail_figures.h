#pragma once

class FileListModel;
class FileListView;

// Prints the scrolling figures of `view` over `n` rows with and without pictures of its
// images; `paints` counts the view's painted frames.
void printThumbnailFigures(FileListView* view, FileListModel* model, int n, int& paints);
