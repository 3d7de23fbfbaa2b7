<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>App</name>
    <message>
        <source>Shuffle</source>
        <translation>Lecture aléatoire</translation>
    </message>
</context>
</TS>
