#pragma once

#include <QString>

// One row of circ_slip: one bundle of one agent.
struct SlipRecord
{
    QString unitCode;
    QString productCode;
    QString agentCode;
    QString agentName;
    QString agentLoc;
    QString agentDroppingPoint;
    QString agentRoute;
    double currentCopies = 0;
    int maxCopies = 0;
    int currentBundle = 1;
    int maxBundles = 1;
    double createdBy = 0;
    QString createdDate; // yyyy/mm/dd
    QString createdTime; // HH:mm:ss
    int slno = 0;
    QString agentDropCode;
    bool malayalam = false;

    // The insert statement's head, and this row's parenthesised values; one
    // row's statement is head + values, a batch joins values with commas.
    static QString insertHead();
    QString insertValues() const;
    QString insertStatement() const { return insertHead() + insertValues(); }
};
