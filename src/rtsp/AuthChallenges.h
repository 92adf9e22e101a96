#pragma once

#include <QStringList>

// The challenges in a 401 answer: one WWW-Authenticate header may list several,
// separated by commas like their own parameters. A piece that begins with a
// word not followed by "=" begins the next challenge. Each challenge is the
// camera's text as it stands, scheme word first.
QStringList splitChallenges(const QStringList &headerValues);
