<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QObject</name>
    <message>
        <source>Get Nubano New ClientVersion failed!! </source>
        <translation>Translated: too few arguments </translation>
    </message>
</context>
</TS>
