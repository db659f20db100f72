<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>RunController</name>
    <message>
        <source>输入为空，没有可改写的文字</source>
        <translation>Nothing to rewrite: the input is empty</translation>
    </message>
    <message>
        <source>取自上次运行（%1，%2）</source>
        <translation>From the last run (%1, %2)</translation>
    </message>
    <message>
        <source>找不到词库文件 %1</source>
        <translation>Thesaurus file not found: %1</translation>
    </message>
    <message>
        <source>词库文件 %1 中没有可用的词条，没有替换任何词</source>
        <translation>The thesaurus file %1 holds no usable entry; no word was replaced</translation>
    </message>
    <message>
        <source>词库 %1 中没有可用的词条</source>
        <translation>%1 holds no usable entry</translation>
    </message>
    <message>
        <source>（%1，%2）</source>
        <translation>(%1, %2)</translation>
    </message>
</context>
<context>
    <name>sorvanel::CommandLine</name>
    <message>
        <source>用同义词替换改写英文文章。</source>
        <translation>Rewrites an English article by synonym substitution.</translation>
    </message>
    <message>
        <source>窗口的语言：zh（中文）或 en（英文）</source>
        <translation>The window&apos;s language: zh (Chinese) or en (English)</translation>
    </message>
    <message>
        <source>要打开的文章（文本文件）</source>
        <translation>The article to open (a text file)</translation>
    </message>
</context>
<context>
    <name>sorvanel::ErrorBox</name>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>sorvanel::InputFiles</name>
    <message>
        <source>无法打开文件 &quot;%1&quot;。%2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>无法读取文件 &quot;%1&quot;。%2</source>
        <translation>Cannot read file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>文件含有非UTF-8字节,已显示为�</source>
        <translation>Bytes that are not UTF-8 are shown as �</translation>
    </message>
    <message>
        <source>文件 &quot;%1&quot; 不是文本文件，未载入。</source>
        <translation>The file &quot;%1&quot; is not text and was not loaded.</translation>
    </message>
    <message>
        <source>文件不是 UTF-8，已按 Windows-1252 编码读取</source>
        <translation>The file is not UTF-8; it was read as Windows-1252</translation>
    </message>
    <message>
        <source>打开文章</source>
        <translation>Open an article</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>文件开头的字节顺序标记表示 UTF-8，但其后的字节不是 UTF-8，已按 Windows-1252 编码读取</source>
        <translation>The byte order mark at the start of the file says UTF-8, but the bytes after it are not UTF-8: read as Windows-1252</translation>
    </message>
    <message>
        <source>已按 Windows-1252 编码读取</source>
        <translation>Read as Windows-1252</translation>
    </message>
</context>
<context>
    <name>sorvanel::ModelDownloadDialog</name>
    <message>
        <source>下载模型</source>
        <translation>Download the model</translation>
    </message>
    <message>
        <source>正在下载模型 %1</source>
        <translation>Downloading the model %1</translation>
    </message>
    <message>
        <source>正在连接模型库…</source>
        <translation>Connecting to the model hub…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>%1：已下载 %2</source>
        <translation>%1: %2 downloaded</translation>
    </message>
    <message>
        <source>%1：已下载 %2 / %3</source>
        <translation>%1: %2 of %3</translation>
    </message>
    <message>
        <source>无法下载模型 &quot;%1&quot;：无法连接模型库 %2（%3）。请检查网络和代理（https_proxy），或将 HF_ENDPOINT 设为模型库的镜像。</source>
        <translation>Cannot download the model &quot;%1&quot;: the model hub %2 cannot be reached (%3). Check the network and the proxy (https_proxy), or set HF_ENDPOINT to a mirror of the hub.</translation>
    </message>
    <message>
        <source>模型库 %2 上没有模型 &quot;%1&quot;（%3）。请检查模型名称（org/name，与模型库上的一致）。</source>
        <translation>The model &quot;%1&quot; is not on the model hub %2 (%3). Check its name (org/name, as the hub shows it).</translation>
    </message>
    <message>
        <source>无法下载模型 &quot;%1&quot;：模型库 %2 未能及时响应（%3）。请重试，或调大 HF_HUB_ETAG_TIMEOUT 或 HF_HUB_DOWNLOAD_TIMEOUT（秒）。</source>
        <translation>Cannot download the model &quot;%1&quot;: the model hub %2 did not answer in time (%3). Try again, or raise HF_HUB_ETAG_TIMEOUT or HF_HUB_DOWNLOAD_TIMEOUT (seconds).</translation>
    </message>
    <message>
        <source>缓存 %2 中没有模型 &quot;%1&quot;，而 HF_HUB_OFFLINE 已设置。取消 HF_HUB_OFFLINE 即可下载。</source>
        <translation>The model &quot;%1&quot; is not in the cache %2 and HF_HUB_OFFLINE is set. Unset HF_HUB_OFFLINE to download it.</translation>
    </message>
    <message>
        <source>模型 &quot;%1&quot; 的下载已损坏：%2 与其校验和不符（%3）。该文件未被保留，请重新下载。</source>
        <translation>The download of the model &quot;%1&quot; is damaged: %2 does not match its checksum (%3). It was not kept; download it again.</translation>
    </message>
    <message>
        <source>无法把模型 &quot;%1&quot; 写入缓存：%2：%3。请腾出磁盘空间，或将 HF_HUB_CACHE 设为可写的文件夹。</source>
        <translation>Cannot write the model &quot;%1&quot; into the cache: %2: %3. Free some disk space, or set HF_HUB_CACHE to a folder that can be written.</translation>
    </message>
    <message>
        <source>模型 &quot;%1&quot; 的下载已取消。</source>
        <translation>The download of the model &quot;%1&quot; was cancelled.</translation>
    </message>
    <message>
        <source>模型 &quot;%1&quot; 无法使用：%2</source>
        <translation>The model &quot;%1&quot; cannot be used: %2</translation>
    </message>
    <message>
        <source>%1/秒</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>还需 %1</source>
        <translation>%1 left</translation>
    </message>
</context>
<context>
    <name>sorvanel::ModelSettingsDialog</name>
    <message>
        <source>选择模型文件夹</source>
        <translation>Choose the model&apos;s folder</translation>
    </message>
    <message>
        <source>掩码语言模型</source>
        <translation>Masked language model</translation>
    </message>
    <message>
        <source>勾选按语境选词时，掩码语言模型读整个句子，帮助按词义选择替换词。模型取自 Hugging Face 的缓存或一个文件夹；替换时从不联网。</source>
        <translation>With Fit to context ticked, a masked language model reads each whole sentence and helps choose replacements by the sense of the word. The model comes from the Hugging Face cache or from a folder; a run never goes to the network.</translation>
    </message>
    <message>
        <source>默认模型（%1）</source>
        <translation>The default model (%1)</translation>
    </message>
    <message>
        <source>模型库上的其他模型</source>
        <translation>Another model on the Hub</translation>
    </message>
    <message>
        <source>文件夹中的模型</source>
        <translation>A model in a folder</translation>
    </message>
    <message>
        <source>不用掩码语言模型</source>
        <translation>No masked language model</translation>
    </message>
    <message>
        <source>模型(&amp;M):</source>
        <translation>&amp;Model:</translation>
    </message>
    <message>
        <source>浏览(&amp;B)…</source>
        <translation>&amp;Browse…</translation>
    </message>
    <message>
        <source>名称或文件夹(&amp;N):</source>
        <translation>&amp;Name or folder:</translation>
    </message>
    <message>
        <source>下载(&amp;D)</source>
        <translation>&amp;Download</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>含 config.json、vocab.txt 和 model.safetensors 的文件夹</source>
        <translation>A folder holding config.json, vocab.txt and model.safetensors</translation>
    </message>
    <message>
        <source>org/name，与模型库上的一致</source>
        <translation>org/name, as on the Hub</translation>
    </message>
    <message>
        <source>按语境选词只用三元语言模型。</source>
        <translation>Fit to context uses its 3-gram model alone.</translation>
    </message>
    <message>
        <source>请选择模型所在的文件夹。</source>
        <translation>Choose the folder that holds the model.</translation>
    </message>
    <message>
        <source>替换时读取这个文件夹中的模型。</source>
        <translation>A run reads the model in this folder.</translation>
    </message>
    <message>
        <source>请输入模型库上的模型名称（org/name）。</source>
        <translation>Type the name of a model on the Hub (org/name).</translation>
    </message>
    <message>
        <source>模型 %1 已在缓存中。</source>
        <translation>The model %1 is in the cache.</translation>
    </message>
    <message>
        <source>模型 %1 不在缓存 %2 中；下载约 %3 MB。</source>
        <translation>The model %1 is not in the cache %2; the download is about %3 MB.</translation>
    </message>
    <message>
        <source>模型 %1 不在缓存 %2 中。</source>
        <translation>The model %1 is not in the cache %2.</translation>
    </message>
    <message>
        <source>取消下载</source>
        <translation>Cancel download</translation>
    </message>
    <message>
        <source>没有这个文件夹。</source>
        <translation>There is no such folder.</translation>
    </message>
    <message>
        <source>这个文件夹里没有模型：缺少 %1。</source>
        <translation>This folder holds no model: %1 missing.</translation>
    </message>
    <message>
        <source>正在下载模型 %1…</source>
        <translation>Downloading the model %1…</translation>
    </message>
    <message>
        <source>模型 %1 不在缓存 %2 中；%3。</source>
        <translation>The model %1 is not in the cache %2; %3.</translation>
    </message>
    <message>
        <source>上次下载时模型库拒绝了它（没有这个模型，或无权访问）。</source>
        <translation>The Hub refused it at the last download (no such model, or no access).</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>sorvanel::OutputActions</name>
    <message>
        <source>生成多个版本</source>
        <translation>Write versions</translation>
    </message>
    <message>
        <source>版本数量</source>
        <translation>Versions</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>保存到</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>无法保存文件 &quot;%1&quot;。%2</source>
        <translation>Cannot save file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>正在生成版本 %1/%2...</source>
        <translation>Writing version %1 of %2...</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已存在，要替换吗？</source>
        <translation>
            <numerusform>%n file already exists. Replace it?</numerusform>
            <numerusform>%n files already exist. Replace them?</numerusform>
        </translation>
    </message>
    <message>
        <source>没有给出文件夹</source>
        <translation>No folder was given</translation>
    </message>
    <message>
        <source>不是文件夹</source>
        <translation>It is not a folder</translation>
    </message>
    <message>
        <source>无法写入文件夹 &quot;%1&quot;。%2</source>
        <translation>Cannot write to the folder &quot;%1&quot;. %2</translation>
    </message>
    <message numerus="yes">
        <source>已生成 %n 个版本</source>
        <translation>
            <numerusform>%n version written</numerusform>
            <numerusform>%n versions written</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已写入 %n 个版本。</source>
        <translation>
            <numerusform>%n version was written.</numerusform>
            <numerusform>%n versions were written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个版本无法写入：</source>
        <translation>
            <numerusform>%n version could not be written:</numerusform>
            <numerusform>%n versions could not be written:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>另有 %n 个</source>
        <translation>
            <numerusform>and %n more</numerusform>
            <numerusform>and %n more</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>sorvanel::OutputReview</name>
    <message numerus="yes">
        <source>替换 %n 处</source>
        <translation>
            <numerusform>%n replaced</numerusform>
            <numerusform>%n replaced</numerusform>
        </translation>
    </message>
    <message>
        <source>改动 %1%</source>
        <translation>%1% changed</translation>
    </message>
    <message>
        <source>恢复原词：%1</source>
        <translation>Restore: %1</translation>
    </message>
    <message>
        <source>其他同义词…</source>
        <translation>Other synonyms…</translation>
    </message>
    <message>
        <source>原词：%1</source>
        <translation>Original: %1</translation>
    </message>
    <message>
        <source>把握 %1%</source>
        <translation>fit %1%</translation>
    </message>
    <message numerus="yes">
        <source>全部恢复（%n 处）</source>
        <translation>
            <numerusform>Restore all %n</numerusform>
            <numerusform>Restore all %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>全部 %n 处都用…</source>
        <translation>
            <numerusform>Use for all %n…</numerusform>
            <numerusform>Use for all %n…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>sorvanel::ReaderHost</name>
    <message>
        <source>按语境选词可以用掩码语言模型 %1 读整个句子，更好地分辨词义来选择替换词。

它还不在本机的缓存中，需要下载一次（%2）。现在下载吗？

不下载时按语境选词只用三元语言模型；以后可以在“模型…”里选择或下载模型。</source>
        <translation>Fit to context can read each whole sentence with the masked language model %1, which tells the senses of words apart and chooses better replacements.

It is not in the cache on this computer yet and is downloaded once (%2). Download it now?

Without it, Fit to context uses its 3-gram model alone; a model can be chosen or downloaded later with the Model… button.</translation>
    </message>
    <message>
        <source>大小见下载窗口</source>
        <translation>its size shows in the download window</translation>
    </message>
    <message>
        <source>约 %1 MB</source>
        <translation>about %1 MB</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>无法读取掩码语言模型 %1：%2。按语境选词只用三元语言模型。</source>
        <translation>Cannot read the masked language model %1: %2. Fit to context uses its 3-gram model alone.</translation>
    </message>
    <message>
        <source>掩码语言模型 %1 已下载，下次替换时使用</source>
        <translation>The masked language model %1 is downloaded; the next run uses it</translation>
    </message>
    <message>
        <source>缺少文件 %1</source>
        <translation>the file %1 is missing</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>it cannot be read</translation>
    </message>
    <message>
        <source>文件不完整</source>
        <translation>the file ends too soon</translation>
    </message>
    <message>
        <source>文件头已损坏</source>
        <translation>its header is damaged</translation>
    </message>
    <message>
        <source>文件头过大</source>
        <translation>its header is too large</translation>
    </message>
    <message>
        <source>张量 %1 的类型不是 F32、F16 或 BF16</source>
        <translation>the tensor %1 is not of type F32, F16 or BF16</translation>
    </message>
    <message>
        <source>张量 %1 的形状不对</source>
        <translation>the tensor %1 has the wrong shape</translation>
    </message>
    <message>
        <source>张量 %1 超出文件范围或与其他张量重叠</source>
        <translation>the tensor %1 lies outside the file or over another</translation>
    </message>
    <message>
        <source>缺少张量 %1</source>
        <translation>the tensor %1 is missing</translation>
    </message>
    <message>
        <source>config.json 无法使用 (%1)</source>
        <translation>config.json cannot be used (%1)</translation>
    </message>
    <message>
        <source>不是 BERT 或 DistilBERT 掩码语言模型</source>
        <translation>not a BERT or DistilBERT masked language model</translation>
    </message>
    <message>
        <source>词表已损坏或与模型不符</source>
        <translation>its vocabulary is damaged or does not fit the model</translation>
    </message>
    <message>
        <source>文件夹中既没有 vocab.txt，也没有 WordPiece 的 tokenizer.json</source>
        <translation>the folder holds neither vocab.txt nor a WordPiece tokenizer.json</translation>
    </message>
    <message>
        <source>张量 %1 中有 NaN 或无穷大的值</source>
        <translation>the tensor %1 holds NaN or infinite values</translation>
    </message>
    <message>
        <source>只用三元模型选词：缓存中没有 %1</source>
        <translation>3-gram fit alone: %1 is not in the cache</translation>
    </message>
    <message>
        <source>只用三元模型选词：%1 正在下载</source>
        <translation>3-gram fit alone: %1 is being downloaded</translation>
    </message>
    <message>
        <source>只用三元模型选词：%1 无法读取</source>
        <translation>3-gram fit alone: %1 cannot be read</translation>
    </message>
    <message>
        <source>config.json 无法使用</source>
        <translation>config.json cannot be used</translation>
    </message>
    <message>
        <source>只用三元模型：模型未下载</source>
        <translation>3-gram fit: model not downloaded</translation>
    </message>
    <message>
        <source>只用三元模型：模型下载中</source>
        <translation>3-gram fit: model downloading</translation>
    </message>
    <message>
        <source>只用三元模型：模型无法读取</source>
        <translation>3-gram fit: model unreadable</translation>
    </message>
    <message>
        <source>已下载 %1</source>
        <translation>%1 downloaded</translation>
    </message>
    <message>
        <source>还需约 %1 MB，已下载 %2</source>
        <translation>about %1 MB left, %2 downloaded</translation>
    </message>
    <message>
        <source>缺少这些文件：%1</source>
        <translation>these files are missing: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>sorvanel::StatusText</name>
    <message>
        <source>%1词库共有%2条</source>
        <translation>%1 thesaurus: %2 entries</translation>
    </message>
    <message>
        <source>字典不存在</source>
        <translation>Thesaurus file not found</translation>
    </message>
    <message>
        <source>正在匹配词库,创建同义词列表...</source>
        <translation>Finding replaceable words...</translation>
    </message>
    <message>
        <source>正在替换同义词...</source>
        <translation>Replacing synonyms...</translation>
    </message>
    <message>
        <source>替换完毕!</source>
        <translation>Replacement done!</translation>
    </message>
</context>
<context>
    <name>sorvanel::TForm1</name>
    <message>
        <source>文章替换</source>
        <translation>Article</translation>
    </message>
    <message>
        <source>程序设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>问题反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>排除列表</source>
        <translation>Protected words</translation>
    </message>
    <message>
        <source>程序说明</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>另存为…</source>
        <translation>Save As…</translation>
    </message>
    <message>
        <source>用语言模型按句子选择每个替换词</source>
        <translation>Choose every replacement by its sentence, with a language model</translation>
    </message>
    <message>
        <source>找不到语言模型: %1 (Debian 软件包 pocketsphinx-en-us)</source>
        <translation>No language model at %1 (Debian package pocketsphinx-en-us)</translation>
    </message>
    <message>
        <source>无法打开反馈链接</source>
        <translation>Cannot open the feedback link</translation>
    </message>
    <message>
        <source>句中大写开头的词、全大写的词、含数字的词、网址、邮箱、@用户名和 #标签保持原样</source>
        <translation>Capitalised words inside a sentence, all-capital words, words with digits, web and e-mail addresses, @handles and #tags stay as they are</translation>
    </message>
    <message>
        <source>复制为 Spintax</source>
        <translation>Copy as spintax</translation>
    </message>
    <message>
        <source>生成多个版本…</source>
        <translation>Write versions…</translation>
    </message>
    <message>
        <source>上次运行的结果</source>
        <translation>The output of an earlier run</translation>
    </message>
    <message>
        <source>输出已经修改，尚未保存。要先保存吗？</source>
        <translation>The output was changed and is not saved. Save it first?</translation>
    </message>
    <message>
        <source>输出已经修改，尚未保存。新的运行会替换它，要继续吗？</source>
        <translation>The output was changed and is not saved. A new run replaces it. Go on?</translation>
    </message>
    <message>
        <source>打开…</source>
        <translation>&amp;Open…</translation>
    </message>
    <message>
        <source>打开文章 (Ctrl+O)</source>
        <translation>Open an article (Ctrl+O)</translation>
    </message>
    <message>
        <source>把整个输出复制到剪贴板</source>
        <translation>Copies the whole output to the clipboard</translation>
    </message>
    <message>
        <source>最近打开</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>已复制结果</source>
        <translation>Result copied</translation>
    </message>
    <message>
        <source>输入和输出的词数与字符数（不计换行）</source>
        <translation>Words and characters of the input and the output (line breaks not counted)</translation>
    </message>
    <message>
        <source>词 %1 → %2 · 字符 %3 → %4</source>
        <translation>Words %1 → %2 · Characters %3 → %4</translation>
    </message>
    <message>
        <source>开始替换(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>选择词库(&amp;T)</source>
        <translation>&amp;Thesaurus</translation>
    </message>
    <message>
        <source>替换百分比(&amp;P)</source>
        <translation>S&amp;hare</translation>
    </message>
    <message>
        <source>只替换首次出现(&amp;F)</source>
        <translation>&amp;First occurrence only</translation>
    </message>
    <message>
        <source>保留专有名词(&amp;N)</source>
        <translation>Keep &amp;names</translation>
    </message>
    <message>
        <source>按语境选词(&amp;C)</source>
        <translation>Fit to &amp;context</translation>
    </message>
    <message>
        <source>打开(&amp;O)…</source>
        <translation>&amp;Open…</translation>
    </message>
    <message>
        <source>复制结果(&amp;R)</source>
        <translation>Cop&amp;y result</translation>
    </message>
    <message numerus="yes">
        <source>替换 %n 处</source>
        <translation>
            <numerusform>%n replaced</numerusform>
            <numerusform>%n replaced</numerusform>
        </translation>
    </message>
    <message>
        <source>改动 %1%</source>
        <translation>%1% changed</translation>
    </message>
    <message>
        <source>不替换的词，每行一个。一个词也保护它的各种词形（adult 也保护 adults）；
只保护这一个词形时，在行首加 =，例如：
adult
=run</source>
        <translation>Words to leave as they are, one a line. A word also keeps its forms (adult keeps adults);
to keep one form only, begin its line with =, for example:
adult
=run</translation>
    </message>
    <message>
        <source>开始替换时加载词库 %1</source>
        <translation>Start loads the %1 thesaurus</translation>
    </message>
    <message>
        <source>设置已改，输出是按上次的设置生成的</source>
        <translation>Settings changed since this output</translation>
    </message>
    <message>
        <source>没有设置反馈链接</source>
        <translation>No feedback link set</translation>
    </message>
    <message>
        <source>还没有设置反馈链接。请在设置文件 %1 的 [General] 一节中写入一行 feedback_link=链接（http、https 或 mailto），然后重新启动程序。</source>
        <translation>No feedback link is set. Add a line feedback_link=LINK (http, https or mailto) to the [General] section of the settings file %1, then start the program again.</translation>
    </message>
    <message>
        <source>没有程序能打开反馈链接。请改为写信到 %1。</source>
        <translation>No program can open the feedback link. Please write to %1 instead.</translation>
    </message>
    <message>
        <source>模型(&amp;M)…</source>
        <translation>&amp;Model…</translation>
    </message>
    <message>
        <source>选择按语境选词所用的掩码语言模型，或下载它</source>
        <translation>Choose the masked language model of Fit to context, or download it</translation>
    </message>
    <message>
        <source>正在用掩码语言模型读句子...</source>
        <translation>Reading the sentences with the masked language model...</translation>
    </message>
    <message>
        <source>正在读句子...</source>
        <translation>Reading sentences...</translation>
    </message>
    <message>
        <source>模型已下载，下次替换时使用</source>
        <translation>Model downloaded for the next run</translation>
    </message>
    <message>
        <source>设置已改，输出已过时</source>
        <translation>Settings changed</translation>
    </message>
    <message>
        <source>设置已改，输出是按上次的设置生成的。按“开始替换”用新的设置重新生成输出</source>
        <translation>Settings changed since this output. Press Start to make it again with the new settings</translation>
    </message>
</context>
<context>
    <name>sorvanel::UsageText</name>
    <message>
        <source>使用说明:</source>
        <translation>How to use:</translation>
    </message>
    <message>
        <source>1.选择词库：</source>
        <translation>1. Thesaurus:</translation>
    </message>
    <message>
        <source>默认为Best词库.</source>
        <translation>Best is chosen at start.</translation>
    </message>
    <message>
        <source>2.替换百分比:</source>
        <translation>2. Share:</translation>
    </message>
    <message>
        <source>假设文章中有100处可替换单词,选定100%即为全部替换,选定80%即替换80个.</source>
        <translation>Say the article has 100 replaceable words: 100% replaces them all, 80% replaces 80 of them.</translation>
    </message>
    <message>
        <source>勾选按语境选词时,百分比保留最合语境的替换:选定40%即只保留100%时那些替换中把握最大的40%,替换更少但更稳妥;不勾选时按百分比随机选词.</source>
        <translation>With Fit to context ticked, the share keeps the replacements that fit best: 40% keeps the surest 40% of those made at 100%, fewer but safer. Unticked, the share of words is drawn at random.</translation>
    </message>
    <message>
        <source>3.只替换首次出现:</source>
        <translation>3. First occurrence only:</translation>
    </message>
    <message>
        <source>如AA,BB,CC,AA</source>
        <translation>Take AA, BB, CC, AA:</translation>
    </message>
    <message>
        <source>选中此项后,只有第一处AA会被替换.</source>
        <translation>with this ticked, only the first AA is replaced.</translation>
    </message>
    <message>
        <source>为了保护你的关键词不被替换,可以在此设置需要跳过的单词,一行一个,不要多加空格或其他字符.一个词也保护它的各种词形(复数、动词变化、比较级,如adult也保护adults);只想保护某一个词形时,在行首加=(如=adult).</source>
        <translation>To keep your key words from being replaced, list the words to skip here, one per line, with no extra spaces or other characters. A word also keeps its forms (plural, verb forms, comparative: adult keeps adults); to keep one form only, begin its line with = (=adult).</translation>
    </message>
    <message>
        <source>自带Good,Better,Best,SynContent四种词库,数据量Good&gt;Better&gt;Best,质量Best&gt;Better&gt;Good;SynContent是另一种格式的词库.</source>
        <translation>Four thesauri come with the program: Good, Better, Best and SynContent. Good has the most words, Best the fewest; Best gives the best quality, Good the lowest; SynContent is a thesaurus in another format.</translation>
    </message>
    <message>
        <source>4.保留专有名词:</source>
        <translation>4. Keep names:</translation>
    </message>
    <message>
        <source>句中大写开头的词、全大写的词、含数字的词、网址、邮箱、@用户名和#标签保持原样.</source>
        <translation>Capitalised words inside a sentence, words in capitals, words with digits, web and mail addresses, @names and #tags stay as they are.</translation>
    </message>
    <message>
        <source>5.按语境选词:</source>
        <translation>5. Fit to context:</translation>
    </message>
    <message>
        <source>6.排除列表</source>
        <translation>6. Protected words</translation>
    </message>
    <message>
        <source>7.文件:</source>
        <translation>7. Files:</translation>
    </message>
    <message>
        <source>用&quot;打开…&quot;(Ctrl+O)或把文件拖到上方的编辑框来载入文章;UTF-8和Windows-1252编码的文本都能读取,Ctrl+Z可撤销.右键菜单里有最近打开的文件.</source>
        <translation>Load an article with &quot;Open…&quot; (Ctrl+O) or by dropping a file on the upper editor; UTF-8 and Windows-1252 texts are read, and Ctrl+Z takes the load back. The editor&apos;s menu lists the recent files.</translation>
    </message>
    <message>
        <source>8.结果:</source>
        <translation>8. Result:</translation>
    </message>
    <message>
        <source>蓝色的词是替换过的.&quot;复制结果&quot;复制全部输出;输出区的右键菜单可以另存为、复制为Spintax(每个替换处写成{原词|替换词|...})或生成多个版本(每个版本从Spintax中重新抽取,保存为文章名.1.txt、文章名.2.txt...).</source>
        <translation>Blue words are replacements. &quot;Copy result&quot; copies the whole output; the output&apos;s menu saves it, copies it as spintax (each replacement written as {original|replacement|...}) or writes several versions, each drawn afresh from the spintax and saved as NAME.1.txt, NAME.2.txt, ... after the article&apos;s file.</translation>
    </message>
    <message>
        <source>9.按键:</source>
        <translation>9. Keys:</translation>
    </message>
    <message>
        <source>Ctrl+Enter或F5开始替换;Tab切换到下一个控件,Ctrl+Tab输入制表符;Ctrl+Z撤销,Ctrl+Y重做.</source>
        <translation>Ctrl+Enter or F5 starts; Tab moves to the next control, Ctrl+Tab types a tab; Ctrl+Z undoes, Ctrl+Y redoes.</translation>
    </message>
    <message>
        <source>10.检查替换:</source>
        <translation>10. Reviewing the replacements:</translation>
    </message>
    <message>
        <source>替换后点击蓝色的词,菜单里先是原词(恢复原词),再是本次可选的词(开启按语境选词时附把握),其余同义词在&quot;其他同义词…&quot;里.</source>
        <translation>After a run, click a blue word: its menu lists the original first (Restore), then the words the run could put there (with the fit&apos;s confidence when Fit to context is on), and the rest of the synonyms under &quot;Other synonyms…&quot;.</translation>
    </message>
    <message>
        <source>也可把光标放在词中按菜单键、Shift+F10或小键盘Enter;右键点击词库认识的任何词也可换掉它.</source>
        <translation>Or put the caret in the word and press the menu key, Shift+F10 or keypad Enter; right-click any word the thesaurus knows to replace it too.</translation>
    </message>
    <message>
        <source>鼠标停在蓝色词上显示原词和把握;把握低的替换带波浪线.F8/Shift+F8跳到下一个/上一个替换,Ctrl+F8先跳把握低的.</source>
        <translation>Rest the mouse on a blue word to see its original and the fit&apos;s confidence; doubtful replacements are underlined with a wavy line. F8 / Shift+F8 go to the next / previous replacement, Ctrl+F8 to the doubtful ones first.</translation>
    </message>
    <message>
        <source>每次选择可用Ctrl+Z撤销、Ctrl+Y重做,状态栏显示替换处数和改动比例.复制、另存为、复制为 Spintax和生成多个版本都按你改过的文本.</source>
        <translation>Ctrl+Z undoes each choice and Ctrl+Y redoes it; the status line shows how many words were replaced and what share of the text changed. Copy, Save As…, Copy as spintax and Write versions… take the text as you have edited it.</translation>
    </message>
    <message>
        <source>用语言模型(Debian软件包pocketsphinx-en-us)按句子选择最合适的替换词;没有模型时此项不可用.&quot;模型…&quot;选择读整个句子、更好地分辨词义的掩码语言模型(默认distilbert/distilbert-base-uncased,约268MB,首次用到时提议下载),或者不用它;它不在缓存中时只用三元语言模型.</source>
        <translation>A language model (the Debian package pocketsphinx-en-us) chooses the replacement that fits its sentence best; without the model this box is unavailable. &quot;Model…&quot; chooses a masked language model, which reads the whole sentence and tells the senses of words apart (by default distilbert/distilbert-base-uncased, about 268 MB, offered for download the first time it is needed), or none; while it is not in the cache, the 3-gram model chooses alone.</translation>
    </message>
</context>
</TS>
