<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>Duskell</name>
    <message>
        <source> Duskell :: Paused </source>
        <translation> Duskell :: 一時停止中 </translation>
    </message>
    <message>
        <source>&lt;&lt; Duskell &gt;&gt; shuts down or restarts the computer, or logs you off, after a short farewell.
</source>
        <translation>&lt;&lt; Duskell &gt;&gt; は、Windows の 終了/再起動/LOG-OFF を Control する Soft です。
</translation>
    </message>
    <message>
        <source>Please read its README before you use it.

</source>
        <translation>必ず付属のドキュメントを一読してから使用する事をお勧めします。

</translation>
    </message>
    <message>
        <source>Started this way, it asks this every time.
</source>
        <translation>この起動方法では、このダイアログを毎回表示します。
</translation>
    </message>
    <message>
        <source>This question is asked on the first start only; later starts act at once.
</source>
        <translation>このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。
</translation>
    </message>
    <message>
        <source>If you go on, </source>
        <translation>このまま続行すると、</translation>
    </message>
    <message>
        <source>the computer will restart.</source>
        <translation>Windows を再起動しまう。</translation>
    </message>
    <message>
        <source>you will be logged off.</source>
        <translation>User を LOG OFF します。</translation>
    </message>
    <message>
        <source>the computer will shut down.</source>
        <translation>Windows を終了します。</translation>
    </message>
    <message>
        <source> Go on?</source>
        <translation>  処理を続けますか？?</translation>
    </message>
    <message>
        <source>A little program that shuts down your computer!

</source>
        <translation>WINDOWS を終了しちゃうソフトだよ～！

</translation>
    </message>
</context>
<context>
    <name>TDuskellForm</name>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>中止</translation>
    </message>
</context>
<context>
    <name>duskell::TDuskellForm</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>はい(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>中止(&amp;A)</translation>
    </message>
</context>
</TS>
