#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "discovery/TranscriptListing.h"
#include "discovery/TranscriptSlugIndex.h"

class QThreadPool;

namespace pellix {

// Where a search placed a plan: the project folder of the transcript that decided, and that folder's label.
struct PlanPlacement {
    QString dir;
    QString label;
};

// Finds the project of a plan in the Claude Code transcripts: the newest transcript under the projects folder
// that holds the member "slug" with the plan's stem decides, and the plan takes the label of the project folder
// that transcript lies in. What each transcript names is kept in a TranscriptSlugIndex (its own, or one shared
// with the session scan), so a later search reads only transcripts that are new or changed; copies share it.
// Every operation may run on any thread.
class PlanProjectResolver {
public:
    explicit PlanProjectResolver(QString projectsDir, std::shared_ptr<TranscriptSlugIndex> slugs = {});

    const QString& projectsDir() const { return m_projectsDir; }

    // Plan file name (with ".md") to project label, for the given plans that some transcript names. All plans
    // are looked for in one pass over the transcripts, newest first, which ends once every plan is placed. A
    // transcript is read only when the index holds nothing for it in its current state.
    std::map<QString, QString> discoverPlanProjects(const QStringList& planFileNames) const;

    // The same search over transcripts listed beforehand by `listTranscripts`.
    std::map<QString, QString> discoverPlanProjects(const QStringList& planFileNames,
                                                    std::optional<QList<TranscriptFile>> listed) const;

    // The same search, giving the folder that decided beside each label. `knownLabels` (folder name to label)
    // are the labels earlier searches worked out; a plan placed in such a folder takes that label without the
    // folder's index being read again.
    std::map<QString, PlanPlacement> placePlans(const QStringList& planFileNames,
                                                std::optional<QList<TranscriptFile>> listed,
                                                const std::map<QString, QString>& knownLabels = {}) const;

    // What a search goes through: the transcripts under the projects folder with their own attributes (a
    // link's, not its target's); none when the folder cannot be listed. Never call it from a `readPool` thread.
    std::optional<QList<TranscriptFile>> listTranscripts() const;

    // The threads transcripts are listed and read on. A task started there must never wait for another task of
    // this pool.
    static QThreadPool& readPool();

    // The indices, ascending, of the byte patterns that occur in the file; empty when it cannot be opened.
    // The file is read in chunks only until every pattern has been found.
    static std::vector<int> fileContainsPatterns(const QString& path, const std::vector<QByteArray>& patterns);

    // The label of one folder under the projects folder: its index's "originalPath", else the real folder
    // found on disk, else the decoded folder name.
    QString resolveProjectLabel(const QString& folderName) const;

    // `"slug":"` + the stem (the file name without a trailing ".md") + `"`, in UTF-8 and without JSON escaping.
    static QByteArray slugPattern(const QString& planFileName);

    const std::shared_ptr<TranscriptSlugIndex>& slugIndex() const { return m_slugs; }

private:
    QString m_projectsDir;
    std::shared_ptr<TranscriptSlugIndex> m_slugs;
};

} // namespace pellix
