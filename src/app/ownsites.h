#pragma once

#include <QStringList>

class RankDatabase;

// The user's own sites: every site of the rank history and of the batch list, each once, in
// alphabetical order (any case). Throws AppError when the database cannot be read.
QStringList ownSites(RankDatabase& database);
