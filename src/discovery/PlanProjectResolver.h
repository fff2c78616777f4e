#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace pellix {

// Finds the project of a plan in the Claude Code transcripts: the newest transcript under the projects folder
// that holds the member "slug" with the plan's stem decides, and the plan takes the label of the project folder
// that transcript lies in. Stateless apart from the projects folder; every operation may run on any thread.
class PlanProjectResolver {
public:
    explicit PlanProjectResolver(QString projectsDir);

    const QString& projectsDir() const { return m_projectsDir; }

    // Plan file name (with ".md") to project label, for the given plans that some transcript names. All plans
    // are looked for in one pass over the transcripts, newest first, which ends once every plan is placed.
    std::map<QString, QString> discoverPlanProjects(const QStringList& planFileNames) const;

    // The indices, ascending, of the byte patterns that occur in the file; empty when it cannot be opened.
    // The file is read in chunks only until every pattern has been found.
    static std::vector<int> fileContainsPatterns(const QString& path, const std::vector<QByteArray>& patterns);

    // The label of one folder under the projects folder: its index's "originalPath", else the real folder
    // found on disk, else the decoded folder name.
    QString resolveProjectLabel(const QString& folderName) const;

    // `"slug":"` + the stem (the file name without a trailing ".md") + `"`, in UTF-8 and without JSON escaping.
    static QByteArray slugPattern(const QString& planFileName);

private:
    QString m_projectsDir;
};

} // namespace pellix
