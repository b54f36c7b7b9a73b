// Corpora of the stored-text bench beyond random letters and words: names
// with a sign that is no letter either way (n°85, Nº 3, №5), and one-letter
// names among ASCII ones.
#ifndef BENCHSIGNS_H
#define BENCHSIGNS_H

#include <QStringList>

#include <random>

// The signs names hold beside their words and numbers (°, º, ª, №, §, ²...).
QStringList NameSigns();

// Names of one or two words and a number with a sign: "Ausgang Straße
// n°85", "Entrée Nº 3", "Склад №5", "2º Piso".
QStringList SignNames(const QList<QStringList> &pools, const QStringList &signs, int count, std::mt19937 *random);

// Real names of one letter: a block's, a gate's, a building's (Б, Я, É,
// 东, Ω, Ü...).
QStringList OneLetterNames();

#endif
